// The first start on a machine: the offer of a menu group for the program
// and its features document, and the offer to show that document.
#pragma once

#include <QString>

// Asks both questions (message boxes without an owner, as no window exists
// yet) and carries out the answers; failures of the menu group are shown by
// the DDE client, a viewer that does not start is not.
void FirstRunSetup();

// The features document: beside the program when it runs where it was
// built, else in the data directory it was installed with.
QString FeaturesDocument();
