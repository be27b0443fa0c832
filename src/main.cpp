// qiv98: a browser and launcher for BBS capture-log archives.
#include "control/run.h"

int main(int argc, char** argv) {
  return qiv::RunProgram(argc, argv);
}
