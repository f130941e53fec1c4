#include "catalogue/sysobj3.h"

// The catalogue reader comes with the JSON library; until then no catalogue
// text yields records.
std::vector<sysObject*> Createobj() { return {}; }
