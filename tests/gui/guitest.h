// Helpers shared by the GUI tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QWidget;

// Answers the next modal dialog as a person would: `answer` gets it once it
// is the active modal widget, from a zero-time timer of its event loop.
void answerModal(std::function<void(QWidget*)> answer);

// Writes `size` pseudo-random bytes (from `seed`), encoded by sharutils
// uuencode (with `-m` for base64) under the name `name`, to `path`.
bool writeEncoded(const QString& path, const QString& name, int size, int seed, bool base64 = false);

// Writes a small plain file.
bool writeFile(const QString& path, const QByteArray& contents);
