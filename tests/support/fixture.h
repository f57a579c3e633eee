// Every test runs in its own application folder: a fresh temporary
// DOZEROR_HOME (and XDG_CONFIG_HOME), with the program's state reset.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "platform/net/smtp.h"

namespace dz::test {

// A setting of the program a test changes, given back as it was when the
// scope ends, whatever the test's outcome.
template <typename T>
class Remettre {
  public:
    explicit Remettre(T& valeur) : valeur_(valeur), avant_(valeur) {}
    ~Remettre() { valeur_ = avant_; }
    Remettre(const Remettre&) = delete;
    Remettre& operator=(const Remettre&) = delete;

  private:
    T& valeur_;
    T avant_;
};

class DozerorTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The temporary application folder (Linux path, no final "/").
    QString home() const;
    // A path below it.
    QString path(const QString& relative) const;
    // Writes a file below it (folders created), bytes as given.
    void writeFile(const QString& relative, const QByteArray& bytes) const;
    QByteArray readFile(const QString& relative) const;
    // Writes Settings/SX3_Installation.ini and reloads it.
    void writeInstallation(const QByteArray& iniText) const;

  private:
    std::unique_ptr<QTemporaryDir> dir_;
};

// Resets every program-wide value the subsystems own.
void ResetProgramState();

// What the recorded mails carry, as their callers passed it: the To
// mailboxes joined by ";", the text after "Message: " (its line breaks back
// to "|"), and the subject.
struct MailVu {
    QString a;
    QString copie;
    QString message;
    QString sujet;
};
QList<MailVu> MailsVus();

// Runs a program as the unprivileged user "nobody" (permission failures root
// cannot see); returns its exit code, -1 when it could not run.
int RunAsNobody(const QString& program, const QStringList& args, QByteArray* output = nullptr);

// `program` where user "nobody" can run it. The build folder may lie below a
// folder only its owner may enter (root's home, a `mktemp -d`); then the
// program, and the programs it needs beside it (`beside`, file names of its
// folder), are linked or copied once into a folder everybody may enter, and
// that copy's path is given. Where nobody reaches it already, `program` as is.
QString ReachableByNobody(const QString& program, const QStringList& beside = {});

// Permission bits of a Linux path (0 when it cannot be read), and setting them.
mode_t ModeOf(const QString& linuxPath);
void SetMode(const QString& linuxPath, mode_t mode);

// The test binary runs the same test again as user "nobody" on this test's
// folder; the child prints what it saw, the parent checks it.
class NobodyTest : public DozerorTest {
  protected:
    static bool child();
    void SetUp() override;
    static void report(const QString& key, const QString& value);
    // Every line logged so far, reported as "line".
    static void reportLines();
    // Runs this test as nobody; returns what the child reported, in order.
    QList<QPair<QString, QString>> runAsNobody();
};

}  // namespace dz::test
