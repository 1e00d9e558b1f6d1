#include "app/entry_point.h"

int main() { return RunInstaller(); }
