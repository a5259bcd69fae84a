#include <cstdio>

int main()
{
    std::puts("Vellkeeper: the core is built; no window exists yet.");
    return 0;
}
