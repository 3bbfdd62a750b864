// contract_dump.cpp -- prints the tables of the public headers as the
// compiler reads them, one fact a line, for contract_test.py to hold every
// other copy against:
//   export NAME                                 GEOEXPORT_EXPORTS, in order
//   extra NAME                                  GEOEXPORT_EXTRA_EXPORTS
//   code EXPORT RESULT MEANING                  GEOEXPORT_RESULT_CODES
//   cxx EXPORT RESULT TEXT                      geoexport::Code_Meaning of that row
//   cxx-none EXPORT RESULT TEXT                 Code_Meaning of a result no row has
// Fields are separated by tabs; a text never holds a tab or a newline.
#include <cstdio>

#include "geoexport/geoexport.hpp"

int main() {
#define GEO_PRINT_EXPORT(name) std::printf("export\t%s\n", #name);
    GEOEXPORT_EXPORTS(GEO_PRINT_EXPORT)
#undef GEO_PRINT_EXPORT
#define GEO_PRINT_EXTRA(name) std::printf("extra\t%s\n", #name);
    GEOEXPORT_EXTRA_EXPORTS(GEO_PRINT_EXTRA)
#undef GEO_PRINT_EXTRA
#define GEO_PRINT_CODE(name, result, meaning)                                     \
    std::printf("code\t%s\t%d\t%s\n", #name, static_cast<int>(result), meaning);  \
    std::printf("cxx\t%s\t%d\t%s\n", #name, static_cast<int>(result),             \
                geoexport::Code_Meaning(#name, result));                          \
    std::printf("cxx-none\t%s\t%d\t%s\n", #name, static_cast<int>(result) + 1000, \
                geoexport::Code_Meaning(#name, static_cast<int32_t>(result) + 1000));
    GEOEXPORT_RESULT_CODES(GEO_PRINT_CODE)
#undef GEO_PRINT_CODE
    return 0;
}
