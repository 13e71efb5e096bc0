import sys

from quorvel import main

sys.exit(main())
