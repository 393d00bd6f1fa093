// salesposter: the sales posting service. It posts the sales, orders and
// bills of the ECRs through tillserver and answers their item requests; it
// runs from the tray, or headless where there is no display.
#include "common/CodeStru.h"
#include "common/ui/ServiceProgram.h"
#include "platform/ModulePath.h"
#include "salesposter/Salesposter.h"
#include "salesposter/SlspSettings.h"
#include "salesposter/ui/Main.h"

int main(int argc, char** argv) {
    TServiceProgram program(argc, argv);
    // The settings store is the single-instance lock.
    TSalesposterConfig config(ProgramModulePath());
    if (!config.Store.Opened()) return EndWithoutStore(config.Store.File());
    TSalesposter service(config);
    TfmSalesposterMain form(service);
    return program.Run(form);
}
