// Upload tasks queued by a received UDP text.
#pragma once
