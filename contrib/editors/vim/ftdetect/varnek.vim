" VARNEK scripts: the files named *.vk, and any whose first line runs
" varnek (#!/usr/bin/varnek, #!/usr/bin/env varnek).
autocmd BufRead,BufNewFile *.vk setfiletype varnek
autocmd BufRead,BufNewFile * if getline(1) =~# '^#!.*\<varnek\>' | setfiletype varnek | endif
