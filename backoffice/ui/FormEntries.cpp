#include "backoffice/ui/FormEntries.h"

// Each form's issue fills its entries here; an empty one leaves its menu
// items and buttons disabled.
TBackOfficeForms BackOfficeForms() {
    TBackOfficeForms f;

    // Account registers.

    // Money and bonus operations.

    // Reports.

    // Period closing, monitor, administration.

    return f;
}
