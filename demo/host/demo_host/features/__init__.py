"""Demo features: every module in this package is imported by load_all(), in name order,
and registers its chat commands, window extensions and scripted steps (demo_host.registry)."""
import importlib
import pkgutil


def load_all():
    for module in sorted(m.name for m in pkgutil.iter_modules(__path__)):
        importlib.import_module(f"{__name__}.{module}")
