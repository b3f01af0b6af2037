/*
 * Passes the command line to the library; returning from there exits with 0.
 */
#include "lib.hpp"

int main(int argc, char** argv) {
  tavrix::lib::process_main(argc, argv);
}
