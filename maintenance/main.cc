#include "maintenance/kelcom.h"
#include "platform/host_main.h"

int main() { return kel::run_on_host_machine("kelcom", kel::kelcom); }
