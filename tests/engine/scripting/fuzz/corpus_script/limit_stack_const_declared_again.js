var a = []; for (i = 0; i < 300000; i++) { a = [a]; }
const var c = a; a = 0; exec("const var c = 0;");
