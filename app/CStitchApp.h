#pragma once

#include <string>

// The application object: keeps the program single-instance, runs the main dialog modally for
// the whole run and turns termination signals and the end of the desktop session into a normal
// end of that dialog. Needs a QApplication.
class CStitchApp {
public:
    // `activationToken`: the token the launcher gave this start (see protocol::InstanceMessage),
    // handed to the running instance when this start hands over; may be empty.
    explicit CStitchApp(std::string activationToken = {});

    // Runs the program; returns once the main dialog has closed or the running instance took over.
    // Always false: the run is over when it returns.
    bool InitInstance();

private:
    std::string m_strActivationToken;
};
