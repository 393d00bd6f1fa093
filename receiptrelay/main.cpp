// receiptrelay: the fiscal receipt relay. It prints fiscal receipts of the
// posted sales on the fiscal ECR through tillserver; it runs from the tray,
// or headless where there is no display.
#include "common/LogFile.h"
#include "common/CodeStru.h"
#include "common/ui/ServiceProgram.h"
#include "platform/ModulePath.h"
#include "receiptrelay/RelayService.h"
#include "receiptrelay/RelaySettings.h"
#include "receiptrelay/ui/Main.h"

int main(int argc, char** argv) {
    TServiceProgram program(argc, argv);
    ProgramLog().SetLevelMask(1); // levels 0 and 1; the level-4 traces stay out
    // The settings store is the single-instance lock.
    TRelayConfig config(ProgramModulePath());
    if (!config.Store.Opened()) return EndWithoutStore(config.Store.File());
    TRelayService service(config);
    TfmReceiptrelay form(service);
    return program.Run(form);
}
