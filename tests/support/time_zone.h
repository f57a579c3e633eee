// The station's own time zone for one test, for the days its clocks change;
// the process's zone comes back when the test ends.
#pragma once

#include <time.h>

#include <QByteArray>
#include <QtGlobal>

namespace dz::test {

class ZoneHoraire {
  public:
    explicit ZoneHoraire(const char* tz) : avant_(qgetenv("TZ")), avait_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", tz);
        ::tzset();
    }
    ~ZoneHoraire() {
        if (avait_)
            qputenv("TZ", avant_);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    ZoneHoraire(const ZoneHoraire&) = delete;
    ZoneHoraire& operator=(const ZoneHoraire&) = delete;

  private:
    QByteArray avant_;
    bool avait_;
};

}  // namespace dz::test
