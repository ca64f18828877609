#pragma once

// The application object: keeps the program single-instance, runs the main dialog modally for
// the whole run and turns termination signals and the end of the desktop session into a normal
// end of that dialog. Needs a QApplication.
class CStitchApp {
public:
    // Runs the program; returns once the main dialog has closed or the running instance took over.
    // Always false: the run is over when it returns.
    bool InitInstance();
};
