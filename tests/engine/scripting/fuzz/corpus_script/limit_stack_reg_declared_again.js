var a = []; for (i = 0; i < 300000; i++) { a = [a]; }
reg r = a; a = 0; exec("reg r = 0;");
