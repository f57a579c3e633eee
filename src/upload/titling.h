// The titling programs of the upload tasks of server types 2 to 5.
#pragma once
