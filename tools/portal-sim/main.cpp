#include <cstdio>

int main() {
    std::puts("portal-sim: not built yet");
    return 1;
}
