#pragma once
// Creating the program's three windows, in order, for the program entry and
// for tests that start the program in-process.
#include <memory>

class TForm1;
class TForm2;
class TForm3;

struct ProgramWindows {
    std::unique_ptr<TForm1> main;
    std::unique_ptr<TForm2> about;
    std::unique_ptr<TForm3> update;
    ProgramWindows();
    ~ProgramWindows();
};

// Makes the demo analyser available when the program was started with it.
void enable_program_devices(bool demo);

// Creates the windows: TForm1 (the main window), TForm2, TForm3.
std::unique_ptr<ProgramWindows> create_windows();
