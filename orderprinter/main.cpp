// orderprinter: the order ticket service. It prints the tickets of the new
// orders and bills of the monitored ECRs on the departments' printers
// through tillserver; it runs from the tray, or headless where there is no
// display.
#include "orderprinter/ui/Main.h"
#include "common/CodeStru.h"
#include "common/ui/ServiceProgram.h"
#include "orderprinter/OPrnSettings.h"
#include "orderprinter/OrderPrinter.h"
#include "platform/ModulePath.h"

int main(int argc, char** argv) {
    TServiceProgram program(argc, argv);
    // The settings store is the single-instance lock.
    TOPrnConfig config(ProgramModulePath());
    if (!config.Store.Opened()) return EndWithoutStore(config.Store.File());
    TOrderPrinter service(config);
    TfmOPrnMain form(service);
    return program.Run(form);
}
