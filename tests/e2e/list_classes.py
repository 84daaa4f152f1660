"""Prints the test classes of the end-to-end modules named on the command
line, one "module.Class" a line in the order they are written, so that CTest
runs each class as a test of its own (and so in parallel with the others).
A module that cannot be loaded is printed as itself: run whole, it fails
with the reason."""
import inspect
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

for path in sys.argv[1:]:
    name = os.path.splitext(os.path.basename(path))[0]
    try:
        module = __import__(name)
    except Exception:  # reported when the test runs
        print(name)
        continue
    classes = [c for _, c in inspect.getmembers(module, inspect.isclass)
               if issubclass(c, unittest.TestCase) and c.__module__ == name
               and unittest.defaultTestLoader.getTestCaseNames(c)]
    classes.sort(key=lambda c: inspect.getsourcelines(c)[1])
    for c in classes or [module]:
        print(name + "." + c.__name__ if c is not module else name)
