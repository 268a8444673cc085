// Placeholder until the gathering driver is written.
#include "gather/gather_driver.h"

#include "gather/gather_state.h"

namespace tolvan {
GatherGlobals global;
int gatherAll() { return 0; }
std::string toBase62(long n) {
    static const char d[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string s;
    do {
        s.insert(s.begin(), d[n % 62]);
        n /= 62;
    } while (n > 0);
    return s;
}
}  // namespace tolvan
