// Zizediziv: the card authorisation service. It answers the card payments
// and discount requests of the ECRs through tillserver; it runs from the
// tray, or headless where there is no display.
#include "common/CodeStru.h"
#include "common/ui/ServiceProgram.h"
#include "platform/ModulePath.h"
#include "zizediziv/Zizediziv.h"
#include "zizediziv/ZizedizivSettings.h"
#include "zizediziv/ui/Main.h"

int main(int argc, char** argv) {
    TServiceProgram program(argc, argv);
    // The settings store is the single-instance lock.
    TZizedizivConfig config(ProgramModulePath());
    if (!config.Store.Opened()) return EndWithoutStore(config.Store.File());
    TZizediziv service(config);
    TfmZizedizivMain form(service);
    return program.Run(form);
}
