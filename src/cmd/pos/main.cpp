/*
 * Hands the command line to Main and returns its result as the exit status.
 */
#include "cmd/pos/entry.h"

int main(int argc, char** argv) {
  return pos::app::Main(argc, argv);
}
