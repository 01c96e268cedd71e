// corvane-mpi: see mpi/mpi_main.h.
#include "mpi/mpi_main.h"

// A factory, since Transport's constructor calls MPI, which mpi_session initialises first.
int main(int argc, char** argv) {
  return corvane::mpi_main(argc, argv, [] { return std::make_unique<corvane::Transport>(); });
}
