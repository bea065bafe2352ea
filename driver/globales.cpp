#include "driver/globales.h"

// Defined together so that their order of construction is the order here.
fichedit fe;
fichcom fc;
clsalida sal;
clcifrado kripto;
