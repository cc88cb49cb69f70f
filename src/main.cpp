// Stand-in until the terminal platform lands.
#include <cstdio>

int main() {
    std::fputs("tavoline: the terminal version is not built yet; run the tests with 'make test'\n",
               stderr);
    return 1;
}
