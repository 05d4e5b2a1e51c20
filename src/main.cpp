#include "shell/run_app.hpp"

int main(int argc, char** argv) {
  return corvane::shell::run_app(argc, argv);
}
