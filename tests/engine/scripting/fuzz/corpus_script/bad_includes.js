include("self.js");
include("../x.js");
