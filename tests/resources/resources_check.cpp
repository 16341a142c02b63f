// A Windows GUI program with the product's resources and no behaviour of its
// own: the read-back test inspects it and starts it once.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return 0;
}
