// The About box: a plain modeless dialog with the program's picture.
#pragma once

class QDialog;
class QWidget;

// Makes a new About box owned by `parent`; it deletes itself when closed with
// its OK button.
QDialog* MakeAboutBox(QWidget* parent);
