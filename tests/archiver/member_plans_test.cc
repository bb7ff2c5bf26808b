// The packed store of member plans: every plan comes back as it went in, whether its numbers fit
// the packed record or are kept whole beside it, past 65,535 members and past 4 GiB.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "archiver/member_plans.h"

namespace kel {
namespace {

// Every field of a plan, to compare two.
std::string shown(const MemberPlan& plan) {
  auto text = [](auto value) { return std::to_string(value) + " "; };
  std::string folders;
  for (const std::string& part : plan.path.directories()) folders += part + "\\";
  return text(plan.index) + std::string(plan.stored_name) + " " + folders + "|" +
         std::string(plan.path.file) + " " + text(plan.path.is_directory) + plan.refusal.text() +
         " " + text(plan.size) + text(plan.packed_size) +
         (plan.data_offset ? text(*plan.data_offset) : "- ") + text(plan.modified) +
         (plan.password ? *plan.password : "-") + " " +
         (plan.unix_mode ? text(*plan.unix_mode) : "- ") + text(plan.crc) + text(plan.method) +
         text(plan.flags) + text(plan.aes_strength) + text(plan.exists) + text(plan.ask) +
         text(plan.skip) + text(plan.follows_earlier) + text(plan.deflated) + text(plan.encrypted) +
         text(plan.aes) + text(plan.crc_checked);
}

TEST(MemberPlans, GiveBackEveryPlanAsItWasKept) {
  constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  const std::string password = "secret";
  const std::string other_password = "other";
  const std::string unsafe_file = "A_B.TXT";
  using Change = std::function<void(MemberPlan&)>;
  const std::vector<Change> edges = {
      [](MemberPlan&) {},
      [](MemberPlan& p) { p.size = k4GiB - 2; },  // the largest that packs
      [](MemberPlan& p) { p.size = k4GiB - 1; },
      [](MemberPlan& p) { p.size = k4GiB + 5; },
      [](MemberPlan& p) { p.packed_size = k4GiB - 1; },
      [](MemberPlan& p) { p.packed_size = kTop - 1; },
      [](MemberPlan& p) { p.data_offset = k4GiB - 2; },
      [](MemberPlan& p) { p.data_offset = k4GiB - 1; },
      [](MemberPlan& p) { p.data_offset = 5 * k4GiB + 3; },
      [](MemberPlan& p) { p.data_offset = ThinOptional<std::uint64_t>(); },
      [](MemberPlan& p) { p.index = k4GiB + 7; },
      [](MemberPlan& p) { p.modified = -1; },
      [](MemberPlan& p) { p.modified = static_cast<std::int64_t>(k4GiB); },
      [](MemberPlan& p) { p.modified = 0; },
      [](MemberPlan& p) { p.unix_mode = 0; },
      [](MemberPlan& p) { p.unix_mode = 0777; },
      [](MemberPlan& p) { p.unix_mode = 0xFFFF; },
      [](MemberPlan& p) { p.crc = 0xFFFFFFFF; },
      [](MemberPlan& p) { p.method = 0xFFFF, p.flags = 0xFFFF; },
      [&](MemberPlan& p) { p.encrypted = true, p.password = &password; },
      [&](MemberPlan& p) {
        p.encrypted = p.aes = true, p.aes_strength = 3, p.crc_checked = false;
        p.password = &password;
      },
      [&](MemberPlan& p) { p.encrypted = true, p.password = &other_password; },
      [](MemberPlan& p) { p.exists = p.ask = p.skip = p.follows_earlier = p.deflated = true; },
      [](MemberPlan& p) { p.refusal = "it is refused"; },
      [&](MemberPlan& p) { p.path.file = unsafe_file; },  // no tail of its stored name
      [](MemberPlan& p) { p.path.file = {}, p.path.is_directory = true; },
  };
  MemberPlans plans;
  const std::vector<std::string>* top = plans.folder({});
  const std::vector<std::string>* deep = plans.folder({"SUB", "DEEPER"});
  EXPECT_EQ(plans.folder({"SUB", "DEEPER"}), deep);  // each folder once
  std::vector<std::string> expected;
  // Past 65,535 plans, the edges again and again among plain ones.
  for (std::size_t n = 0; n < 70'000; ++n) {
    std::string name = (n % 3 ? "SUB/DEEPER/F" : "F") + std::to_string(n) + ".TXT";
    // Names that take most of a block of texts, and more than one.
    if (n % 1000 == 499) name = std::string(65'000, 'y') + name;
    if (n % 1000 == 999) name = std::string(70'000, 'x') + name;
    MemberPlan plan;
    plan.index = n;
    plan.stored_name = name;
    plan.path.folders = n % 3 ? deep : top;
    plan.path.file = plan.stored_name.substr(plan.stored_name.rfind('/') + 1);
    plan.size = n * 13;
    plan.packed_size = n * 7;
    plan.data_offset = n * 40;
    plan.modified = static_cast<std::int64_t>(315'532'800 + n);
    plan.crc = static_cast<std::uint32_t>(n * 2'654'435'761u);
    plan.method = n % 2 ? 8 : 0;
    plan.deflated = n % 2;
    if (n % 7 == 0) plan.unix_mode = n % 0777;
    edges[n % edges.size()](plan);
    expected.push_back(shown(plan));
    plans.push_back(plan);
  }
  ASSERT_EQ(plans.size(), expected.size());
  std::size_t at = 0;
  for (const MemberPlan& plan : plans) {
    ASSERT_EQ(shown(plan), expected[at]) << "plan " << at;
    EXPECT_EQ(plans.size_of(at), plan.size);
    ++at;
  }
}

}  // namespace
}  // namespace kel
