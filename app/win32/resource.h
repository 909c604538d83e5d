// Identifiers of the program's resources, shared by the code and the .rc.
#pragma once

#define IDI_PROGRAM 1
#define IDR_SAMPLE 101
