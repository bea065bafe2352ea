// varnek: edits text and INI files under the control of a script.
#include "driver/ejecucion.h"

int main(int argc, char** argv) { return Ejecuta(argc, argv); }
