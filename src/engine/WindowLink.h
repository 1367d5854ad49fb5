#pragma once

namespace vardolin::engine {

// What the engine may ask of the main window. The main window registers
// itself with its monitor; the engine never includes window code.
class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;
    // Close without the question; the tables are released after the tick that
    // asked has returned.
    virtual void CloseWithoutAsking() = 0;
};

}  // namespace vardolin::engine
