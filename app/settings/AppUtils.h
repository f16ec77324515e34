#pragma once
// The application's utilities in one include: folders, settings, message boxes, form placement,
// unique fax names, the file copy, the rate list, port opening and help.
#include "app/dialogs/FormPlacement.h"
#include "app/dialogs/HelpBrowser.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/modem/PortOpening.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "app/settings/FileCopy.h"
#include "app/settings/TextTrim.h"
#include "app/settings/TransferRates.h"
#include "app/settings/UniqueNames.h"
