// Upload tasks queued by a received UDP text.
#pragma once

#include <QString>

namespace dz {

// Queues, as automatic entries of the upload launch lists, every upload task
// whose expected command (column 53) is exactly Texte and whose row may run
// now. The launch timer runs them later; nothing is started here.
void UDPDataArrival(const QString& Texte);

}  // namespace dz
