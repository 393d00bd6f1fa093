#include "tillserver/ui/Help.h"

#include "common/ui/Help.h"

#include <QString>

namespace {

const char* const kHelpText = R"(
<h2><a name="ctx0"></a>tillserver</h2>
<p>tillserver owns the serial line to the ECRs, polls them one after another
and offers them to the client programs over TCP. It runs from the tray; the
menu of its tray icon holds everything below.</p>
<p><b>Start / Stop</b> starts and stops the server. Stopping asks for the
server password when one is set; clients have to connect again afterwards.
The settings dialogs, the ECR search and the line test can only be opened
while the server is stopped; what they change takes effect at the next
start.</p>
<p><b>Exit</b> ends the program (with the server password). A second start
of the program does nothing; <tt>tillserver -Q</tt> asks the running copy to
quit and reads the server password from standard input.</p>
<p>The serial device is the port of the Ports dialog, or the full device path
in <tt>tillserver.INI</tt>, section <tt>[Options]</tt>, key <tt>PortPath</tt>.</p>
<h3><a name="ctx210"></a>Access</h3>
<p>Sets the server password (typed twice; both empty switch it off) and the
password of each SET (1 to 14), which clients must give when they take the
SET. "Apply SET password" stores the password of the chosen SET at once.
Passwords keep at most 9 characters.</p>
<h3><a name="ctx220"></a>Offset</h3>
<p>The number from which the server draws new document numbers (DocSrvID);
it must be above 0.</p>
<h3><a name="ctx230"></a>Server Ports</h3>
<p>The serial port and its speed, and the TCP port (1 to 65535) on which the
clients connect.</p>
<h3><a name="ctx260"></a>Status</h3>
<p>The ECRs that clients have taken, with their serial numbers, their modes
(InLine, OnLine, Prn, or Off when silent) and which client connection holds
which SET. The indicator is green while the server polls.</p>
<h3>Search for ECRs and Test line</h3>
<p>The search takes every ECR number of a range at each chosen speed and
lists those that answer. The line test takes one ECR again and again and
counts answers and errors.</p>
)";

} // namespace

void ShowHelp(int context) {
    ShowProgramHelp("tillserver - Help", QString::fromUtf8(kHelpText), context);
}

QWidget* HelpWindow() {
    return ProgramHelpWindow();
}

void FreeHelp() {
    FreeProgramHelp();
}
