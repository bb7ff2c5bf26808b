#include "platform/host_main.h"
#include "run/runkel.h"

int main() { return kel::run_on_host_machine("runkel", kel::runkel); }
