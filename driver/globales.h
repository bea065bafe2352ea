// The four objects that live for the whole run, constructed in this order
// before main and destroyed in the reverse order after it.
#ifndef VARNEK_DRIVER_GLOBALES_H_
#define VARNEK_DRIVER_GLOBALES_H_

#include "cipher/clcifrado.h"
#include "command_file/fichcom.h"
#include "edited_file/fichedit.h"
#include "output/clsalida.h"

extern fichedit fe;       // the edited file
extern fichcom fc;        // the command file and its current command
extern clsalida sal;      // the output channel
extern clcifrado kripto;  // the cipher

#endif  // VARNEK_DRIVER_GLOBALES_H_
