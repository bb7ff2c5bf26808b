// PNG read and written by libpng, in memory: the files are moved by the caller.
#include "shots/picture.h"

#include <png.h>

#include <cstring>

namespace kel::shots {

namespace {

Error png_refusal(const std::string& why) {
  return Error::in_words("not a picture that can be read: " + why, DosError::bad_format);
}

struct ReadState {
  std::string_view bytes;
  std::size_t at = 0;
};

void read_from_memory(png_structp png, png_bytep into, png_size_t length) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (state->bytes.size() - state->at < length) png_error(png, "the file ends early");
  std::memcpy(into, state->bytes.data() + state->at, length);
  state->at += length;
}

void write_to_memory(png_structp png, png_bytep from, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(from), length);
}

void no_flush(png_structp) {}

// libpng's failures come back by a jump; the message is kept for the refusal.
void keep_message(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// The reading itself, behind libpng's jump: it works only on what the caller holds, so nothing
// of this frame is left half made when libpng jumps back.
bool decode(png_structp png, png_infop info, Picture* picture, std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kLargestSide, kLargestSide);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  picture->width = png_get_image_width(png, info);
  picture->height = png_get_image_height(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(picture->width) * 3) {
    png_error(png, "an unexpected pixel layout");
  }
  picture->rgb.resize(static_cast<std::size_t>(picture->width) * picture->height * 3);
  rows->resize(picture->height);
  for (std::uint32_t y = 0; y < picture->height; ++y) {
    (*rows)[y] = picture->rgb.data() + static_cast<std::size_t>(y) * picture->width * 3;
  }
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return true;
}

bool encode(png_structp png, png_infop info, const Picture* picture, std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, picture->width, picture->height, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows->data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

Result<Picture> read_png(std::string_view bytes) {
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) {
    return png_refusal("no PNG signature");
  }
  std::string message;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, keep_message, ignore_warning);
  if (!png) return png_refusal("out of memory");
  png_infop info = png_create_info_struct(png);
  ReadState state{bytes, 0};
  png_set_read_fn(png, &state, read_from_memory);
  Picture picture;
  std::vector<png_bytep> rows;
  bool read = info && decode(png, info, &picture, &rows);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!read) return png_refusal(message.empty() ? "out of memory" : message);
  return picture;
}

Result<std::string> png_bytes(const Picture& picture) {
  if (picture.width == 0 || picture.height == 0 ||
      picture.rgb.size() != static_cast<std::size_t>(picture.width) * picture.height * 3) {
    return Error::in_words("no picture to write", DosError::bad_format);
  }
  std::string message;
  std::string bytes;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, keep_message, ignore_warning);
  if (!png) return Error::in_words("cannot make a PNG: out of memory", DosError::out_of_memory);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &bytes, write_to_memory, no_flush);
  std::vector<png_bytep> rows(picture.height);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    rows[y] =
        const_cast<png_bytep>(picture.rgb.data()) + static_cast<std::size_t>(y) * picture.width * 3;
  }
  bool written = info && encode(png, info, &picture, &rows);
  png_destroy_write_struct(&png, &info);
  if (!written) return Error::in_words("cannot make a PNG: " + message, DosError::device_error);
  return bytes;
}

}  // namespace kel::shots
