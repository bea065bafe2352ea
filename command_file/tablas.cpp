#include "command_file/tablas.h"

#include "cipher/clcifrado.h"

const int16_t codi[kNumPalabrasClave] = {
    100, 100, 100, 100,  // SAVE WRITE SAVEAS STORE
    110, 110, 110,       // LOAD OPEN EDIT
    140, 140, 140,       // FOREACH LOADALL LOADEACH
    150, 150, 150, 150,  // SAVEEACH SAVEALL NEXTFILE ENDFOREACH
    120, 120, 120,       // CD CHDIR CHANGEDIR
    130, 130, 130,       // DRIVE CHDRIVE SETDRIVE
    200, 200, 200,       // SETKEY SETVALUE PUTKEY
    210, 210, 210,       // DELKEY DELETEKEY REMOVEKEY
    220, 220, 220,       // DELSECTION DELETESECTION REMOVESECTION
    230, 230, 230,       // ADDSECTION NEWSECTION SECTION
    300, 300, 300,       // SUBST SUBSTITUTE REPLACETEXT
    400, 400, 400,       // DELLINE DELETELINE REMOVELINE
    410, 410, 410,       // INSBEFORE INSERTBEFORE BEFORE
    420, 420, 420,       // INSAFTER INSERTAFTER AFTER
    430, 430, 430,       // REPLINE REPLACELINE CHANGELINE
    500, 500, 500,       // DELCONTAINING ...
    510, 510, 510,       // INSBEFORECONTAINING ...
    520, 520, 520,       // INSAFTERCONTAINING ...
    530, 530, 530,       // REPCONTAINING ...
    600, 600, 600,       // DELLINENUM ...
    610, 610, 610,       // INSBEFORENUM ...
    620, 620, 620,       // INSAFTERNUM ...
    630, 630, 630,       // PREPEND INSERTTOP INSTOP
    640, 640, 640,       // APPEND ADDLINE INSEND
    700, 700, 700,       // REPEAT LOOP DO
    710, 710, 710,       // ENDREPEAT ENDLOOP ENDDO
    900, 900, 900,       // PRINT ECHO MESSAGE
    800, 800, 800,       // EXEC RUN SHELL (reserved)
    810, 810, 810,       // COPY MOVE RENAME (reserved)
    820, 820, 820,       // DELFILE DELETEFILE ERASE (reserved)
    830, 830, 830,       // MKDIR MD RMDIR (reserved)
    840, 840, 840,       // IF GOTO CALL (reserved)
    999, 999,            // END EXIT
};

void PreparaTablas(clcifrado& cifrado) {
  static bool hecho = false;  // the tables must be deciphered exactly once
  if (hecho) return;
  hecho = true;
  cifrado.IncluirClave(reinterpret_cast<const unsigned char*>(clave1));
  cifrado.IncluirClave(reinterpret_cast<const unsigned char*>(clave2));
  for (auto& entrada : stcodi) {
    cifrado.DescifraLinea(reinterpret_cast<unsigned char*>(entrada));
  }
  for (auto& entrada : staux) {
    cifrado.DescifraLinea(reinterpret_cast<unsigned char*>(entrada));
  }
}
