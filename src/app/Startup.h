#pragma once
class QApplication;

// What every start of the window layer needs, the program's and the tests' alike.
namespace Startup {
// Before the application object: the browser engine's needs.
void beforeApplication();
// After it: Chinese translations of Qt's own texts, the font and the style sheet.
void afterApplication(QApplication &app);
// A logout or shutdown (SIGTERM, SIGHUP) ends the program as closing its window does: the change
// in progress ends by its own path, the catalogue closes and the run counts as a clean one.
void quitOnTermination(QApplication &app);
}
