#pragma once

namespace vexo::test_support {

// Turns on the standard-paths test mode with folders of this process alone: the application
// name carries the process id, so two runs of one test at the same time (another build tree)
// keep their journals and data apart. Calling it again changes nothing.
void useProcessTestFolders();

// Removes this process's application-local data folder of the test mode.
void removeProcessTestFolders();

} // namespace vexo::test_support
