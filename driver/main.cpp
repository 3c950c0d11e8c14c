/*
 * Starts the host layer, then exits with the run's status.
 */
#include "driver/run.h"
#include "host/process/process.h"

int main(int argc, char** argv) {
    host_start();
    dos_exit(quillet_run(argc, argv));
}
