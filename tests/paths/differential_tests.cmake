# Every fast stage of a page against its literal scan, on generated pages.
