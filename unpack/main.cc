#include "platform/host_main.h"
#include "unpack/kelzip.h"

int main() { return kel::run_on_host_machine("kelzip", kel::kelzip); }
