// Compiled only to build the test programs' precompiled GoogleTest header.
